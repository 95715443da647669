// Shared pieces of the cover tests: the one QApplication of the test program
// and a fixture with a fresh data home of its own.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "../common/qtapp.h"

namespace qv::test {

// A data home in a temporary folder, with its folders made, as the program's.
class DataHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir_.isValid());
    home_ = std::filesystem::path(dir_.path().toStdString());
    SetDataHome(home_);
    std::string err;
    ASSERT_TRUE(CreateDataHome(home_, &err)) << err;
  }
  QTemporaryDir dir_;
  std::filesystem::path home_;
};

}  // namespace qv::test
