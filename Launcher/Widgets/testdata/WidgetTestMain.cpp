// The main of the test programs whose tests make windows: the tests run, then the application
// they shared is ended in order before the process exits (WidgetTestSupport.h, EndApp).
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    WidgetTest::EndApp();
    return status;
}
