/* A second host core library, for tests: the channel base classes, the host
 * object and the file saver and loader with exactly the operations of the
 * declared interface (contract/corvane.h) and nothing more: its loader
 * has no size query. Tests drive it through the C functions below. It is
 * written without the C++ standard library or POSIX, so that the same
 * source builds the host library on every platform; it shares no code with
 * the stand-in host in ../corvane.
 *
 * Not thread-safe; one host per process. Channels are owned by the caller
 * (the host never deletes one); a channel unlinks itself everywhere when it
 * is destroyed. */
#ifndef MINIMAL_HOST_H
#define MINIMAL_HOST_H

#include <stddef.h>

#include "corvane.h"

/* Bounds of the host's tables; beyond them a call is refused or ignored. */
#define MH_MAX_CHILDREN 8       /* links of one channel */
#define MH_MAX_CHILD_CREATION 4 /* child-creation entries kept per channel */
#define MH_MAX_NAME 64          /* bytes of a channel name, NUL included */

/* Failures the host can be told to make. */
enum MhFailure {
    MH_FAIL_BASE_SAVE = 1, /* Kel_Channel::SaveChannel answers false, writing nothing */
    MH_FAIL_BASE_LOAD = 2, /* Kel_Channel::LoadChannel answers false, reading nothing */
    MH_FAIL_OWN_BLOCKS = 4 /* the saver refuses (answers 0, drops) every block but the host's own */
};

/* Called on entry to every host operation a channel calls, with the
 * operation's name ("SetChannelName", "GetSharedObject", "SaveTag"...). */
typedef void (*MhCallHook)(const char* operation, void* context);

extern "C" {
/* Forgets every shared object, link, channel type and failure, removes the
 * hook and starts the render count over. */
CORVANE_API void MhReset(void);
/* What GetSharedObject answers for `id` (any index); null by default. */
CORVANE_API void MhSetSharedObject(GUID id, void* object);
/* The type and base type of `channel`: GetChildFromLinkGuid(type, i) finds a
 * child whose type or base type GUID equals `type`. */
CORVANE_API void MhSetChannelType(Kel_Channel* channel, GUID type, GUID baseType);
/* Appends `child` to `parent`'s children; 0 when either is null, the two are
 * the same or `parent` has MH_MAX_CHILDREN already. */
CORVANE_API int MhLink(Kel_Channel* parent, Kel_Channel* child);
/* Starts a new render count: CheckRenderCount answers true once per channel
 * per count (and to a channel that has never asked). */
CORVANE_API void MhAdvanceRenderCount(void);
/* Runs channel->SaveChannel over a saver writing into `buffer` and answers
 * its result; *used is the number of bytes written. Blocks are framed as a
 * 4-byte tag, a 32-bit little-endian size and the data; the host's own
 * block "MHCH" holds the channel's name. A block that does not fit is
 * dropped and its calls answer 0. */
CORVANE_API int MhSave(Kel_Channel* channel, unsigned char* buffer, size_t capacity, size_t* used);
/* Runs channel->LoadChannel over a loader reading `bytes` and answers its
 * result. */
CORVANE_API int MhLoad(Kel_Channel* channel, const unsigned char* bytes, size_t size);
/* A set of MhFailure flags; 0 for none. */
CORVANE_API void MhSetFailures(int failures);
CORVANE_API void MhSetCallHook(MhCallHook hook, void* context);
/* The type GUID and index of the last GetChildFromLinkGuid call, already
 * set when the hook is told of it; 0 when there was none since MhReset. */
CORVANE_API int MhLastLookup(GUID* type, int* index);
/* The name the channel set (or loaded); "" for none. */
CORVANE_API const char* MhChannelName(const Kel_Channel* channel);
/* The number of child-creation entries set, and entry `index` (null outside
 * what is kept). */
CORVANE_API int MhChildCreationCount(const Kel_Channel* channel);
CORVANE_API const ChildCreation* MhChildCreateType(const Kel_Channel* channel, int index);
}

#endif
