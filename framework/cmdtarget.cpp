/*
 * Finds a message's handler by walking the map chain from the object's own class towards the root,
 * so a derived entry wins over a base one, and runs it for commands.
 */
#include "cmdtarget.h"

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, AfxSig_vv, nullptr, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->entries; e->message; ++e) {
            if (e->message == message && e->code == code && e->id == id) return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code) {
    const AFX_MSGMAP_ENTRY* e = FindEntry(WM_COMMAND, code, id);
    // Only this signature guarantees that pfn is the pointer to call.
    if (!e || e->sig != AfxSig_vv || !e->pfn) return FALSE;
    (this->*(e->pfn))();
    return TRUE;
}
