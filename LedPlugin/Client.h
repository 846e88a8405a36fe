// The plug-in's interface to the game: C functions with 64-bit results. `TvAPMControl` does the
// work; every other export calls it with fixed arguments. APM values and events are only posted to
// the device threads; the start reads the settings and the stop restores the lights, both on the
// caller's thread.
#pragma once

#include <cstdint>

#define TVAPM_EXPORT extern "C" __attribute__((visibility("default")))

inline constexpr int64_t kIOReturnExclusiveAccess = int32_t(0xE00002C5);
inline constexpr int64_t kIOReturnNotOpen = int32_t(0xE00002CD);
inline constexpr int64_t kTvAPMUnsupported = int32_t(0xE00002C7);

TVAPM_EXPORT int64_t TvAPMControl(int64_t reserved, int64_t type, int64_t kind, int64_t data, int64_t value);
TVAPM_EXPORT int64_t TvAPMInitialize();
TVAPM_EXPORT int64_t TvAPMUninitialize();
TVAPM_EXPORT int64_t TvAPMSetAPMValue(int64_t value);
TVAPM_EXPORT int64_t TvAPMDisableWindowsKey(int64_t flag);
TVAPM_EXPORT int64_t TvAPMDisableAltTabKey(int64_t flag);

#define TVAPM_EVENTS(X)                 \
    X(1, TvAPMOwnBaseUnderAttack)       \
    X(2, TvAPMAllyBaseUnderAttack)      \
    X(3, TvAPMOwnUnitUnderAttack)       \
    X(4, TvAPMAllyUnitUnderAttack)      \
    X(5, TvAPMBuildingComplete)         \
    X(6, TvAPMUpgradeComplete)          \
    X(7, TvAPMTrainingComplete)         \
    X(8, TvAPMResourceDepleted)         \
    X(9, TvAPMResourceExhausted)        \
    X(10, TvAPMSpecializationComplete)  \
    X(11, TvAPMResearchComplete)        \
    X(12, TvAPMVeilstepComplete)        \
    X(13, TvAPMCalldownLaunch)          \
    X(14, TvAPMMorphComplete)           \
    X(15, TvAPMSkyhollowStarted)        \
    X(16, TvAPMSkyhollowCompleted)      \
    X(17, TvAPMTempoflareExpired)       \
    X(18, TvAPMAdditionalNymbelBirthed) \
    X(19, TvAPMDRIXExpired)             \
    X(20, TvAPMOwnUnitDied)             \
    X(21, TvAPMOwnUnitRevived)          \
    X(22, TvAPMEnemyUnitKilled)         \
    X(23, TvAPMEnemyBuildingKilled)     \
    X(24, TvAPMLeaderUnderAttack)       \
    X(25, TvAPMTownPortal)              \
    X(26, TvAPMOwnUnitStunned)          \
    X(27, TvAPMOwnUltimateUsed)         \
    X(28, TvAPMMercCampTaken)           \
    X(29, TvAPMMercCampLost)            \
    X(30, TvAPMBossTaken)               \
    X(31, TvAPMBossLost)

#define TVAPM_DECLARE_EVENT(id, name) TVAPM_EXPORT int64_t name();
TVAPM_EVENTS(TVAPM_DECLARE_EVENT)
#undef TVAPM_DECLARE_EVENT
