#version 450
// Shadow pass, materials that cannot cut holes into their surfaces: depth only.
// Nothing is sampled or discarded, so the rasteriser tests and writes depth
// before shading and the pass costs little more than its triangles.
void main() {
}
