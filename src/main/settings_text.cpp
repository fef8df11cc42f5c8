/*
 * Builds the fixed no-settings message, appending the caller's web address and a closing full
 * stop.
 */
#include "main/settings_text.h"

std::string settings_message_text(std::string_view product_url) {
    std::string text = "Orvessa Night has no settings.\n\n"
                       "Stars, aurora and a crescent moon over a still lake, from the Orvessa apps. Free from ";
    text += product_url;
    text += '.';
    return text;
}
