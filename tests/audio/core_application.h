#pragma once
// Gives a test executable the QCoreApplication that queued jobs and event loops need: created
// before the first test, destroyed after the last. Include from exactly one file per executable.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace wendra::test {

class CoreApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  // QCoreApplication keeps references to both for its whole life.
  int argc_ = 1;
  char name_[16] = "wendra_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};

inline ::testing::Environment* const kCoreApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

}  // namespace wendra::test
