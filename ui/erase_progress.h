// The dialog's face of an erase: the engine's events turned into the progress bar's and the
// count label's own calls, at the positions the dialog has always shown. It knows no window;
// the dialog hands it its two controls behind the small interfaces below.
#pragma once

#include "erase.h"

// The progress bar: range, position, step and step-it.
class IProgressBar {
public:
    virtual void SetRange(int lower, int upper) = 0;
    virtual void SetPos(int pos) = 0;
    virtual void SetStep(int step) = 0;
    virtual void StepIt() = 0;

protected:
    ~IProgressBar() = default;
};

// The label that shows the running count of files.
class ICountLabel {
public:
    virtual void SetText(const char* text) = 0;

protected:
    ~ICountLabel() = default;
};

class CEraseProgress : public IEraseEvents {
public:
    // Either control may be null.
    CEraseProgress(IProgressBar* bar, ICountLabel* label) : m_bar(bar), m_label(label) {}

    // Each file starts the bar again at its first step, after the walk's count ("%d개") when
    // the file is one of a walk's.
    void FileStarted(int index, const char* path) override;
    void StepDone() override;
    // The bar stands empty again and the label is cleared once a file's data is gone.
    void DataErased() override;

private:
    IProgressBar* m_bar;
    ICountLabel* m_label;
};
