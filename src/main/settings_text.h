// The one message a configure request gets.
#pragma once
#include <string>
#include <string_view>

// "Orvessa Night has no settings." and the product line, ending in the product's web address.
std::string settings_message_text(std::string_view product_url);
