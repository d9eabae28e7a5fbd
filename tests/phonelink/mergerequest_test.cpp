#include "phonelink/mergerequest.h"
#include "util/error.h"

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

// The files a request names, as "id:name:owner" in order, and its tag count; "error" when it
// is refused.
std::string filesOf(const std::string& json)
{
    try {
        const MergeRequest request = MergeRequest::parse(QByteArray::fromStdString(json));
        std::string out;
        for (const MergeFile& file : request.files) {
            out += (out.empty() ? "" : ",") + file.content.hash.toStdString() + ":" + file.content.name.toStdString()
                   + ":" + file.content.ownerDeviceId.value_or("").toStdString();
        }
        return out + " tags=" + std::to_string(request.tags.size());
    } catch (const Error&) {
        return "error";
    }
}

// Files are taken out of the request while it is parsed; the request must mean what the whole
// JSON object says.
TEST(MergeRequest, FilesAreReadAsTheWholeObjectSaysThem)
{
    const std::pair<std::string, std::string> cases[] = {
        {R"({"files":[{"id":"a","name":"x"},{"id":"b"}],"device_id":"p"})", "a:x:p,b::p tags=0"},
        {R"({"files":[],"device_id":"p"})", " tags=0"},
        // A repeated key: the last one counts, whatever came before.
        {R"({"files":[{"id":"a"}],"device_id":"p","files":[{"id":"b"}]})", "b::p tags=0"},
        {R"({"files":[{"id":"a"}],"files":{"id":"b"}})", "error"},
        // Objects inside a file, and objects of other lists, are no files.
        {R"({"device_id":"p","files":[{"id":"a","extra":{"id":"z"},"more":[{"id":"y"}],"files":[{"id":"q"}]}],)"
         R"("tags":[{"file_id":"a","tag":"t"}]})",
         "a::p tags=1"},
        // Entries that are no objects, a list that is no list, a file without its id.
        {R"({"files":[[{"id":"a"}]]})", "error"},
        {R"({"files":[{"id":"a"},3]})", "error"},
        {R"({"files":{"x":{"id":"a"}}})", "error"},
        {R"({"files":[{"name":"x"}]})", "error"},
        {R"({"device_id":"p"})", "error"},
        // Broken JSON after files that were fine.
        {R"({"files":[{"id":"a"}],)", "error"},
        {R"([{"files":[{"id":"a"}]}])", "error"},
    };
    for (const auto& [json, expected] : cases)
        EXPECT_EQ(filesOf(json), expected) << json;
}

} // namespace
