/*
 * Shows a text in a message box that has no owner window and blocks until the box is closed.
 */
#include "main/ask.h"

#include "main/settings_text.h"
#include "main/wide.h"

#ifndef ORVESSA_PRODUCT_URL
#error "ORVESSA_PRODUCT_URL must be defined by the build"
#endif

int ask(const std::wstring& text, UINT style) { return MessageBoxW(nullptr, text.c_str(), L"Orvessa Night", style); }

void show_settings_message() { ask(widen(settings_message_text(ORVESSA_PRODUCT_URL)), MB_ICONINFORMATION); }
