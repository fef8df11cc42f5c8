// The optional debug log: one line per call, appended to orvessa-night.log in the temp folder.
#pragma once
#include <string>
#include <string_view>

// Whether the log is switched on; tested anew on every call.
bool debug_log_enabled();

// Appends "<tick> <text>\n" when the log is on. Any thread, never fails visibly. Text is UTF-8.
void write_debug_line(std::string_view text);

// The process's temporary folder (with its trailing backslash), where the log and its marker
// live; empty when the system gives none.
std::wstring temporary_folder();
