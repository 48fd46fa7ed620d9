/*
 * Pins the observable fields of the two error kinds. A SpeechError has domain App.SpeechError and
 * code 1, and its message serves as both description and rendering. posixError keeps the errno and
 * prefixes the path with the system's text for it.
 */
#include "core/error.h"

#include <gtest/gtest.h>

namespace wendra {
namespace {

TEST(ErrorTest, SpeechErrorCarriesItsMessageAsDescriptionAndRendering) {
  SpeechError error("The speech model is not loaded.");
  EXPECT_EQ(error.domain(), "App.SpeechError");
  EXPECT_EQ(error.code(), 1);
  EXPECT_EQ(error.description(), "The speech model is not loaded.");
  EXPECT_EQ(error.message(), "The speech model is not loaded.");
  EXPECT_EQ(error.rendering(), "SpeechError(message: \"The speech model is not loaded.\")");
}

// The path is appended after a colon, so callers can search the description for the file they
// passed.
TEST(ErrorTest, PosixErrorNamesTheFileAndKeepsErrno) {
  Error error = posixError(2, "/nowhere/x.json");
  EXPECT_EQ(error.domain(), "POSIX");
  EXPECT_EQ(error.code(), 2);
  EXPECT_EQ(error.description(), "No such file or directory: /nowhere/x.json");
}

}  // namespace
}  // namespace wendra
