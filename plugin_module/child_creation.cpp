/* Building the any-type child-creation record. */
#include "child_creation.h"

#include <string.h>

ChildCreation MakeAnyTypeChildCreation(const char* typeName, const char* label, int32_t valueG) {
    ChildCreation record;
    /* After construction, not before: a fill ahead of the leading member's
     * constructor may be dropped by the optimiser as a dead store. */
    memset(static_cast<void*>(&record), 0, sizeof record);
    strncpy(record.childType.typeName, typeName, sizeof record.childType.typeName - 1);
    record.childType.typeGuid = GUID_AnyType;
    record.childType.baseTypeGuid = GUID_AnyType;
    record.childType.valueA = 1;
    record.childType.valueB = 43;
    record.childType.valueC = 1;
    record.childType.valueD = 0;
    record.childType.flagA = false;
    record.valueE = -1;
    record.flagB = false;
    record.flagC = false;
    strncpy(record.label, label, sizeof record.label - 1);
    record.guidC = GUID_Null;
    record.valueF = 0;
    record.valueG = valueG;
    return record;
}
