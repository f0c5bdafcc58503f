/* Times the parts of a world step from outside: preloaded into channel-host
 * (LD_PRELOAD), it stands in front of ODE's dWorldQuickStep, dSpaceCollide
 * and dJointGroupEmpty (the contacts' removal), forwards each call to ODE and
 * adds up its wall time. At exit it prints one line per function to standard
 * error, also when the program ends by _exit, as a finished run does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <ode/ode.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

struct Tally {
    const char* name;
    void* target;
    long long calls;
    double seconds;
};

static struct Tally s_QuickStep = {"dWorldQuickStep", NULL, 0, 0.0};
static struct Tally s_Collide = {"dSpaceCollide", NULL, 0, 0.0};
static struct Tally s_Empty = {"dJointGroupEmpty", NULL, 0, 0.0};

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* ODE's own function, found behind this library on first use. */
static void* Target(struct Tally* tally) {
    if (tally->target == NULL) {
        tally->target = dlsym(RTLD_NEXT, tally->name);
        if (tally->target == NULL) {
            fprintf(stderr, "ode_step_timer: %s not found\n", tally->name);
            abort();
        }
    }
    return tally->target;
}

int dWorldQuickStep(dWorldID world, dReal stepsize) {
    int (*step)(dWorldID, dReal);
    void* target = Target(&s_QuickStep);
    memcpy(&step, &target, sizeof step);
    const double start = Now();
    const int result = step(world, stepsize);
    s_QuickStep.seconds += Now() - start;
    ++s_QuickStep.calls;
    return result;
}

void dSpaceCollide(dSpaceID space, void* data, dNearCallback* callback) {
    void (*collide)(dSpaceID, void*, dNearCallback*);
    void* target = Target(&s_Collide);
    memcpy(&collide, &target, sizeof collide);
    const double start = Now();
    collide(space, data, callback);
    s_Collide.seconds += Now() - start;
    ++s_Collide.calls;
}

void dJointGroupEmpty(dJointGroupID group) {
    void (*empty)(dJointGroupID);
    void* target = Target(&s_Empty);
    memcpy(&empty, &target, sizeof empty);
    const double start = Now();
    empty(group);
    s_Empty.seconds += Now() - start;
    ++s_Empty.calls;
}

static void Report(void) {
    static int reported;
    if (reported) return;
    reported = 1;
    const struct Tally* tallies[] = {&s_QuickStep, &s_Collide, &s_Empty};
    for (int i = 0; i < 3; ++i) {
        fprintf(stderr, "ode_step_timer: %s %lld calls %.6f s\n", tallies[i]->name, tallies[i]->calls,
                tallies[i]->seconds);
    }
}

__attribute__((destructor)) static void ReportAtExit(void) { Report(); }

void _exit(int status) {
    Report();
    fflush(stderr);
    void (*end)(int) = NULL;
    void* target = dlsym(RTLD_NEXT, "_exit");
    memcpy(&end, &target, sizeof end);
    end(status);
    for (;;) {
    }
}
