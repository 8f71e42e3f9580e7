#include "App/SkinningApp.hpp"

int main(int, char**) {
    return 0;
}
