/*
 * Blocks the calling thread in MessageBoxW until a button is chosen.
 */
#include "common/ask.h"

int ask(const std::wstring& text, UINT style) { return MessageBoxW(nullptr, text.c_str(), L"Orvessa Night", style); }
