// The root class and the message map: a static table of handlers per class, chained to
// the base class's table, so a class names only the messages it answers.
#pragma once

#include <windows.h>

class CCmdTarget;
using AFX_PMSG = void (CCmdTarget::*)();

// How a handler is called and what it gives back.
enum AfxSig {
    AfxSig_vv,   // void OnX()              (commands, WM_PAINT)
    AfxSig_vwl,  // void OnX(UINT, LPARAM)  (WM_SYSCOMMAND)
    AfxSig_hv,   // HCURSOR OnX()           (WM_QUERYDRAGICON)
};

struct AFX_MSGMAP_ENTRY {
    UINT message;
    UINT code;  // notification code for WM_COMMAND
    UINT id;    // control or command id for WM_COMMAND; 0 otherwise
    AfxSig sig;
    AFX_PMSG pfn;                                // AfxSig_vv
    void (CCmdTarget::*pfnSys)(UINT, LPARAM);    // AfxSig_vwl
    HCURSOR (CCmdTarget::*pfnIcon)();            // AfxSig_hv
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* entries;  // ends with an entry whose message is 0
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }
    static const AFX_MSGMAP* GetThisMessageMap();

    // The first entry for the message along the chain of maps, or null.
    const AFX_MSGMAP_ENTRY* FindEntry(UINT message, UINT code, UINT id) const;
    // Runs the command handler for id, if the map has one.
    BOOL OnCmdMsg(UINT id, UINT code);
};

#define DECLARE_MESSAGE_MAP()                                   \
public:                                                         \
    const AFX_MSGMAP* GetMessageMap() const override;           \
    static const AFX_MSGMAP* GetThisMessageMap();

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                  \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                            \
        using ThisClass [[maybe_unused]] = theClass;                            \
        using TheBaseClass = baseClass;                                         \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                       \
            {0, 0, 0, AfxSig_vv, nullptr, nullptr, nullptr}};                                     \
        static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
        return &map;                                                            \
    }

#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, 0, static_cast<UINT>(id), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn), nullptr, nullptr},
#define ON_BN_CLICKED(id, memberFxn) \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn), nullptr, nullptr},
#define ON_WM_PAINT() \
    {WM_PAINT, 0, 0, AfxSig_vv, static_cast<AFX_PMSG>(&ThisClass::OnPaint), nullptr, nullptr},
#define ON_WM_SYSCOMMAND()                      \
    {WM_SYSCOMMAND, 0, 0, AfxSig_vwl, nullptr,  \
     static_cast<void (CCmdTarget::*)(UINT, LPARAM)>(&ThisClass::OnSysCommand), nullptr},
#define ON_WM_QUERYDRAGICON()                   \
    {WM_QUERYDRAGICON, 0, 0, AfxSig_hv, nullptr, nullptr, \
     static_cast<HCURSOR (CCmdTarget::*)()>(&ThisClass::OnQueryDragIcon)},
