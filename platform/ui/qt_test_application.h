#pragma once
// The one QApplication of a test program: made on first use, destroyed when the test
// program's environment is torn down (before static destructors, which Qt does not survive).

#include <gtest/gtest.h>

#include <QApplication>

namespace ui::testing {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    static QApplication& get() {
        static int argc = 1;
        static char name[] = "domkit_tests";
        static char* argv[] = {name, nullptr};
        if (!app_) {
            app_ = new QApplication(argc, argv);
            ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
        }
        return *app_;
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    static inline QApplication* app_ = nullptr;
};

inline QApplication& application() { return QtApplicationEnvironment::get(); }

}  // namespace ui::testing
