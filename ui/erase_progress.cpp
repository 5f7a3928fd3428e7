/*
 * Each file's start resets the bar, finished steps advance it, and erased data clears bar and
 * label.
 */
#include "erase_progress.h"

#include <cstdio>

void CEraseProgress::FileStarted(int index, const char*) {
    if (index > 0 && m_label) {
        char text[32];
        std::snprintf(text, sizeof text, "%d개", index);
        m_label->SetText(text);
    }
    if (!m_bar) return;
    m_bar->SetRange(0, 10);
    m_bar->SetPos(0);
    m_bar->SetStep(1);
    // The bar opens at 1, so nine StepDone calls bring it to 10.
    m_bar->StepIt();
}

void CEraseProgress::StepDone() {
    if (m_bar) m_bar->StepIt();
}

void CEraseProgress::DataErased() {
    if (m_bar) m_bar->SetPos(0);
    if (m_label) m_label->SetText("");
}
