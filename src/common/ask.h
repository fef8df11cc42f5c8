// The host's only way to speak to the user: a message box without owner.
#pragma once
#include <windows.h>

#include <string>

// MessageBoxW with no owner, `text`, the caption "Orvessa Night" and `style`; the button chosen.
int ask(const std::wstring& text, UINT style);
