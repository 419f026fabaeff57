// main() of every GoogleTest executable: the process gets a private home with a fixed
// language and time zone before any Qt object reads them, and a QCoreApplication so
// that Qt-backed platform pieces and event loops work.

#include "testsupport/PrivateHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testsupport::PrivateHome home;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
