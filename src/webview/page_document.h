// The shipped night page, embedded in the executable as a UTF-8 resource.
#pragma once

#define ORVESSA_PAGE_DOCUMENT_ID 101

#ifndef RC_INVOKED
#include <string>

// The document as UTF-16, read from the resource once; empty when it is missing.
const std::wstring& page_document();
#endif
