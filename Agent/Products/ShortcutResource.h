// /createshortcut: POST {"uid", "title"} puts a link to the product's shortcut target on the user's
// desktop under the title, at once, through the administrator command "create_link" (here first,
// then through the administrator Agent).
#pragma once

#include <string>

#include "Agent/Resources/Resource.h"

namespace Agent {

class CreateShortcutRootResource : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "createshortcut"; }
    void OnPost(const RequestContext& context, JsonReply& reply) override;

    // The title as a file name: cut before the first character that names no file (* / : > < |
    // ? and the double quote) or that the path layer reads as a separator (the back slash). Empty
    // when nothing usable is left, "." and ".." included.
    static std::string ShortcutName(const std::string& title);
    // A link at the link path to the target, working in the target's folder, through the
    // administrator command (here first, then the administrator Agent); true only when it is done.
    static bool CreateLink(const std::string& target, const std::string& link);
};

}  // namespace Agent
