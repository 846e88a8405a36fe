// The configuration of an instruction document that applies to a caller: the "config" objects of
// the branches named by the caller's filter words, merged into one object. The install resource
// and the product record pass the words of an installation; the Agent's self-update passes its
// platform word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Shared/Json/Json.h"

namespace Agent {

class InstructionsVersioner;

// `second` with the members of `first` laid over it: objects merge by the same rule, arrays join
// (the elements of `second` first), any other value of `first` replaces the one of `second`. The
// members of `first` win at every level of nesting.
::Json::Object MergeJsonObjects(const ::Json::Object& first, const ::Json::Object& second);

class InstructionsFilter {
public:
    // The words are lower-cased; a document's branch names are matched exactly, so they must be
    // lower case too.
    explicit InstructionsFilter(std::vector<std::string> words);
    InstructionsFilter(std::string patchUrl, std::string product, std::vector<std::string> words);

    // A document with an object "all": the configs of every branch named by a word ("all", "media"
    // and "platform" always are), walked in member order and into matched branches only, each
    // merged over what was found before it. Otherwise the document's own "config" (empty when
    // it has none).
    ::Json::Object Filter(const ::Json::Object& document);

    // The product's install and game blobs, named by the patch service, fetched by their digests,
    // filtered and merged (the install blob's values win); "patch_url" is added when neither names
    // one. False without a patch URL or product (the code untouched), when a blob cannot be had
    // (2211, or 2214 for a blob URL without a digest) or is no JSON document (the code untouched).
    bool Run(::Json::Object* out, int32_t* error);
    static bool FetchBlobs(const InstructionsVersioner& versioner, std::string* install, std::string* game,
                           int32_t* error);

    const std::vector<std::string>& Words() const { return words_; }

private:
    void Collect(const ::Json::Object& object, ::Json::Object* result) const;

    std::string patchUrl_;
    std::string product_;
    std::vector<std::string> words_;
};

}  // namespace Agent
