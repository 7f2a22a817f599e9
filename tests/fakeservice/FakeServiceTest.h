#pragma once
// A gtest fixture over the local test service: one service per test suite (started before the
// suite's first test, ended after its last, as making its certificates is slow); every test
// trusts the service's authority (PLENDO_TEST_CA_FILE) and starts with an empty request log.
//
//   class MyTest : public FakeServiceTest { ... };
//   TEST_F(MyTest, X) { service->SetRoutes(...); ... service->Url("/path") ... }
//
// A subclass that has its own SetUp calls FakeServiceTest::SetUp() first.
#include <gtest/gtest.h>

#include "FakeService.h"
#include "TestSupport.h"

class FakeServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        service = new TFakeService;
        started = service->Start();
        ASSERT_TRUE(started) << service->Error().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
        started = false;
    }
    void SetUp() override
    {
        ASSERT_TRUE(started) << "the local test service did not start";
        env.Set("PLENDO_TEST_CA_FILE", service->CaFile());
        service->ClearLog();
    }

    inline static TFakeService *service = nullptr;
    inline static bool started = false;
    // Environment changes of the test, undone after it.
    testsupport::EnvScope env;
};
