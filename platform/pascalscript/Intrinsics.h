/*
 * Every handler shares one signature: it takes the run-time context and the IntrinsicExpr node
 * being evaluated, and returns a Value. A new handler must match it exactly, because the node
 * holds the routine and calls it without knowing which one it is.
 */
#pragma once
// Internal: the run-time routines of the intrinsics, which the compiler puts into IntrinsicExpr nodes.

#include "platform/pascalscript/Nodes.h"

namespace pascalscript {

Value inLenStr(Ctx &c, IntrinsicExpr &e);
Value inLenVar(Ctx &c, IntrinsicExpr &e);
Value inLenArr(Ctx &c, IntrinsicExpr &e);
Value inHighArr(Ctx &c, IntrinsicExpr &e);
Value inSetLenStr(Ctx &c, IntrinsicExpr &e);
Value inSetLenArr(Ctx &c, IntrinsicExpr &e);
Value inStep(Ctx &c, IntrinsicExpr &e);
Value inSuccPred(Ctx &c, IntrinsicExpr &e);
Value inAssigned(Ctx &c, IntrinsicExpr &e);
Value inAbsInt(Ctx &c, IntrinsicExpr &e);
Value inAbsFloat(Ctx &c, IntrinsicExpr &e);
Value inAbsVar(Ctx &c, IntrinsicExpr &e);
Value inSetBit(Ctx &c, IntrinsicExpr &e);
Value inRaise(Ctx &c, IntrinsicExpr &e);
Value inRaiseLast(Ctx &c, IntrinsicExpr &e);
Value inExcType(Ctx &c, IntrinsicExpr &e);
Value inExcParam(Ctx &c, IntrinsicExpr &e);
Value inExcPos(Ctx &c, IntrinsicExpr &e);

} // namespace pascalscript
