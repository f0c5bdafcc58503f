/* The child-creation record with which a channel declares that it accepts
 * operand children of any type. */
#ifndef CHILD_CREATION_H
#define CHILD_CREATION_H

#include "corvane.h"

/* Every byte is set: the fields as given, all other bytes zero, so that no
 * stack bytes reach the host. */
ChildCreation MakeAnyTypeChildCreation(const char* typeName, const char* label, int32_t valueG);

#endif
