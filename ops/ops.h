#pragma once
// The editor's commands as plain functions, free of widgets. The dialogs of
// the editor and selvane-cli both call these, so they can never disagree.
//
// Every command takes the open library, the inputs of its dialog as a plain
// struct and a progress callback, and returns a result struct holding counts
// and the message to show. Errors of the library (read, write, decode) leave
// as SelvaneError after the command's own clean-up; the editing bracket is
// closed on every path.
//
// Each command has its own header; this one gathers them all, with the table
// of library kinds, for callers that use many of them.
#include "formats/kinds.h"
#include "ops/anim.h"
#include "ops/common.h"
#include "ops/convert.h"
#include "ops/delete.h"
#include "ops/export.h"
#include "ops/fit.h"
#include "ops/import.h"
#include "ops/list.h"
#include "ops/newfile.h"
#include "ops/offset.h"
#include "ops/placement.h"
#include "ops/rgba.h"
#include "ops/sheet.h"
#include "ops/verify.h"
