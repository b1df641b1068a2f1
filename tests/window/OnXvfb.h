// SPDX-License-Identifier: MIT
// One private Xvfb for all the tests of a suite: Base's tests with
// server_ (null, with why_, when Xvfb cannot start; SetUp then skips).
#pragma once

#include "XServer.h"

#include <gtest/gtest.h>

#include <string>

template <class Base>
class OnXvfb : public Base {
protected:
    static void SetUpTestSuite() { server_ = XServer::start(1280, 1024, &why_).release(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_) GTEST_SKIP() << "no X server: " << why_;
        Base::SetUp();
    }
    inline static XServer* server_ = nullptr;
    inline static std::string why_;
};
