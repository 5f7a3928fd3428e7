// Everything of the framework in one include.
#pragma once

#include "app.h"
#include "dialog.h"
#include "editbrowse.h"
#include "fwstring.h"
#include "wnd.h"
