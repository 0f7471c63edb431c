// Moving an oval walk on past the part of it that is not seen. The walk is a
// circle walk of the major radius M that advances along the minor axis through
// an accumulator (K = M^2 / N): at each point its major offset m, minor offset
// n, accumulator and two decision values D1 and D2. The software renderer's
// ovals, the thick-oval span tables and the device-side oval walks take it; a
// huge oval clipped to the screen then walks only near where it is seen. Oval
// radii above 2^29 or below 64 never move on; circles have a walk of their own
// below, which moves on for radii up to 2^32.
// The definitions live with the software renderer's shapes.
#pragma once

#include <cstdint>

namespace VoDov {

struct OvalSkipPoint {
    int64_t m, n, acc, d1, d2;
};

class OvalSkip {
public:
    // An oval of major radius M and minor radius N whose points are seen only
    // from minor offset nSeen on and up to major offset mSeen (an unused bound
    // is the type's least or largest value).
    OvalSkip(int64_t major, int64_t minor, int64_t nSeen, int64_t mSeen)
        : M(major), N(minor), K(major * major / minor), nSeen_(nSeen), mSeen_(mSeen) {}

    // At the walk's start (before its first step, or just after it): the
    // last unseen point of the walk's first stretch, when that lies far on.
    bool Start(OvalSkipPoint* p) const;
    // Just after a step down to p->m: in the walk's second stretch and not yet
    // seen, the last unseen point of that stretch. Each look costs a search,
    // so after a miss the walk waits a while (doubling up to 64 steps down)
    // before it looks again.
    bool Descended(OvalSkipPoint* p);
    // For a filled wide oval, which draws only where n advances, and a thick
    // wide oval's rings, whose spans along one n follow from where it is first
    // and last reached: in the first stretch, the point just before the next
    // advance (or the stretch's last point when the advance lies past it) when
    // that is many steps down. After a short move it waits a while, and it
    // stops looking once the stretch ends before the next advance. Needs no
    // bound on what is seen.
    bool BeforeNextAdvance(OvalSkipPoint* p);

private:
    // Radii up to 2^29, so that every term fits.
    static constexpr int64_t kLargest = int64_t{1} << 29;
    const int64_t M, N, K, nSeen_, mSeen_;
    int64_t wait_ = 0, backOff_ = 1;
    int64_t advanceWait_ = 0, advanceBackOff_ = 1;
    bool pastFirstStretch_ = false;

    int64_t MinorAt(int64_t i) const;
    int64_t MinorSum(int64_t i) const;
    int64_t Room(int64_t i) const;
    int64_t LastInside(int64_t i) const;
    int64_t FirstAtOrAbove(int64_t mm) const;
    OvalSkipPoint At(int64_t i, int64_t mm) const;
};

// The least offset d >= 0 at which c - d or c + d - reduction falls inside
// [lo, hi) (the largest value when none does), and the largest such offset
// (negative when no d >= 0 is inside).
int64_t FirstOffsetSeen(int64_t c, int64_t reduction, int64_t lo, int64_t hi);
int64_t LastOffsetInside(int64_t c, int64_t reduction, int64_t lo, int64_t hi);

// A circle walk of radius r goes along X from 1 (or 0) while Y >= X; at the
// top of each step its decision value is v = 2(X + 1)^2 + Y^2 + (Y - 1)^2 - 2r^2,
// and while Y >= X + 2 its Y is the largest y with v(X - 1, y) < 0. Moves such a
// walk on to x0 when that lies well ahead of it and inside that stretch; an x0
// past the stretch takes it to a few steps before the stretch's end. The
// caller sees nothing between the walk's X and x0.
void SkipCircleWalkTo(int64_t r, int64_t x0, int64_t* X, int64_t* Y, int64_t* v);
// The least X at which the walk's Y may be m or less (an X below it has Y
// above m); the largest value when m is negative.
int64_t CircleWalkFirstXWithYAtMost(int64_t r, int64_t m);

// A circle outline's points fall in two groups: the first takes the walk's X
// as its row offset and Y as its column offset, the second the other way
// round. The walk starts where one group is first seen, moves on to where the
// other is once one is behind the clip rectangle, and stops once both are.
// Offsets seen run from first to last (rows) and likewise for columns.
class CircleOutlineSkip {
public:
    CircleOutlineSkip(int64_t r, int64_t rowFirst, int64_t rowLast, int64_t columnFirst, int64_t columnLast);
    void Start(int64_t* X, int64_t* Y, int64_t* v) const;
    // At the top of each step; false once nothing later is seen.
    bool Follow(int64_t* X, int64_t* Y, int64_t* v);

private:
    const int64_t r_, rowFirst_, rowLast_, columnFirst_, columnLast_, firstSeen1_, firstSeen2_;
    bool moved1_ = false, moved2_ = false;
};

// A filled circle's spans on rows at offset X reach Y to each side, those on
// rows at offset Y reach X; a span reaches into the clip once its half-width
// is at least spanFirst. Once the spans on rows at offset X are behind the
// clip rectangle, the walk moves on to where the other two are first seen.
class CircleSpansSkip {
public:
    CircleSpansSkip(int64_t r, int64_t rowFirst, int64_t rowLast, int64_t spanFirst);
    void Start(int64_t* X, int64_t* Y, int64_t* v) const;
    // At the top of each step; false once nothing later is seen.
    bool Follow(int64_t* X, int64_t* Y, int64_t* v);

private:
    const int64_t r_, rowFirst_, rowLast_, spanFirst_, firstSeenAtY_;
    bool movedOn_ = false;
};

}  // namespace VoDov
