// A narrow text value with the few operations the dialog needs.
#pragma once

#include <string>

class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}

    operator const char*() const { return m_text.c_str(); }
    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    CString& operator=(const char* text) { m_text = text ? text : ""; return *this; }
    // printf-style; the text is replaced, never cut short.
    void Format(const char* format, ...);

private:
    std::string m_text;
};
