// gavrello-thumbworker: a long-lived thumbnail maker driven line by line over stdin/stdout.
//
//   request:  SRC \t DST \t SIZE        reply: OK \t DST   or   FAIL \t DST \t MESSAGE
//   "EXIT" or the end of input ends the worker.
//
// Width SIZE, height in proportion (rounded, at least 1), JPEG quality 82, first frame only.
// It runs as a separate process so that a picture that crashes a decoder takes down only
// this worker; the program starts a new one for the next request.

#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kJpegQuality = 82;

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Replies are one line each: line breaks and tabs in a message would break the framing.
std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\t', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

bool swapsSides(const vips::VImage& image)
{
    if (image.get_typeof(VIPS_META_ORIENTATION) == 0)
        return false;
    const int orientation = image.get_int(VIPS_META_ORIENTATION);
    return orientation >= 5 && orientation <= 8;
}

void makeThumbnail(const std::string& src, const std::string& dst, int width)
{
    // Sources and targets, not file names: libvips reads "[...]" in a file name as options,
    // and names like "photo[1].jpg" are common.
    const vips::VSource headerSource = vips::VSource::new_from_file(src.c_str());
    const vips::VImage header = vips::VImage::new_from_source(
        headerSource, "", vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    int sourceWidth = header.width();
    int sourceHeight = header.height();
    // The picture is shown upright, so its proportions are those after rotation.
    if (swapsSides(header))
        std::swap(sourceWidth, sourceHeight);
    const int height = std::max(1, int(std::lround(double(width) * sourceHeight / sourceWidth)));

    const vips::VSource source = vips::VSource::new_from_file(src.c_str());
    const vips::VImage thumbnail = vips::VImage::thumbnail_source(
        source, width, vips::VImage::option()->set("height", height)->set("size", VIPS_SIZE_FORCE));
    const vips::VTarget target = vips::VTarget::new_to_file(dst.c_str());
    thumbnail.jpegsave_target(target, vips::VImage::option()->set("Q", kJpegQuality)->set("strip", true));
}

} // namespace

int main(int, char** argv)
{
    if (VIPS_INIT(argv[0]) != 0)
        return 1;
    // Each request is a different file: caching operations would only grow the worker.
    vips_cache_set_max(0);
    std::ios::sync_with_stdio(false);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "EXIT")
            break;
        const std::vector<std::string> fields = splitTabs(line);
        const std::string dst = fields.size() > 1 ? fields[1] : std::string();
        try {
            if (fields.size() < 3)
                throw vips::VError("richiesta malformata");
            std::size_t parsed = 0;
            const int width = std::stoi(fields[2], &parsed);
            if (parsed != fields[2].size() || width < 1 || width > 4096)
                throw vips::VError("dimensione non valida: " + fields[2]);
            makeThumbnail(fields[0], dst, width);
            std::cout << "OK\t" << dst << '\n';
        } catch (const std::exception& error) {
            std::cout << "FAIL\t" << dst << '\t' << oneLine(error.what()) << '\n';
        }
        std::cout.flush();
        vips_error_clear();
    }
    vips_shutdown();
    return 0;
}
