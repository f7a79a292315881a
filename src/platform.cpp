// Which platform the program talks to.
#include "platform.h"

namespace vesmor {
namespace {
Platform* g_platform = nullptr;
}  // namespace

Platform& platform() { return *g_platform; }
void use_platform(Platform* replacement) { g_platform = replacement; }

}  // namespace vesmor
