/*
 * Checks the whole settings message word for word, with the address passed in ending its last
 * sentence.
 */
#include "main/settings_text.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingsMessage, EndsWithTheProductAddress) {
    EXPECT_EQ(settings_message_text("https://example.test/n"),
              "Orvessa Night has no settings.\n\nStars, aurora and a crescent moon over a still lake, from the "
              "Orvessa apps. Free from https://example.test/n.");
}

}  // namespace
