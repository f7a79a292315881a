// The unit-test entry. On Windows the tests must never stop at a system error box: a run
// under wine or on a build machine has nobody to click it away.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv) {
#ifdef _WIN32
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
