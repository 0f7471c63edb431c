// The shape draws' vertices and results on Direct3D 11, case by case.
#include "DrawFixture.h"

namespace D3D11DrawTest {
namespace {
}  // namespace
}  // namespace D3D11DrawTest
