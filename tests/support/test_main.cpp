// main() of the test programs. It tells the tests where the project's
// programs were built (TAVRO_BIN_DIR, unless the caller set it) and, for
// programs that open widgets, creates a QApplication on the offscreen
// platform.

#include <cstdlib>
#include <gtest/gtest.h>

#ifdef TAVRO_TEST_WIDGETS
#include <QApplication>
#endif

int main(int argc, char **argv) {
  setenv("TAVRO_BIN_DIR", TAVRO_TEST_BIN_DIR, 0);
#ifdef TAVRO_TEST_WIDGETS
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
