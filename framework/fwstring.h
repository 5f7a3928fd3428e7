// A narrow text value with the few operations the dialog needs.
#pragma once

#include <string>

class CString {
public:
    operator const char*() const { return m_text.c_str(); }
    CString& operator=(const char* text) { m_text = text ? text : ""; return *this; }

private:
    std::string m_text;
};
