// What a download component reports at the level of its torrent: pieces, the file list, the
// piece priorities and the download rate (the patcher applies patches as pieces arrive).
#pragma once

#include <cstdint>
#include <vector>

#include "Agent/BitTorrent/StatusSnapshot.h"
#include "Agent/Engine/PriorityInfo.h"
#include "Agent/Engine/Scoped.h"

namespace Agent {

class PieceListener {
public:
    virtual ~PieceListener() = default;
    // all is true once, when the whole torrent finished (piece is then 0).
    virtual void OnPieceCompleted(int32_t piece, bool all) = 0;
    virtual void OnFileList(const std::vector<Shared::BitTorrent::FileInfo>& files, int32_t pieceLength) = 0;
    virtual void OnPriorities(const Scoped<PriorityInfo>& priorities) = 0;
    virtual void OnDownloadRate(int32_t bytesPerSecond) = 0;
    virtual void OnCheckingStarted() = 0;
    virtual void OnFinished() = 0;
};

}  // namespace Agent
