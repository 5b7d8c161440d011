// Linux only (GTK back end): the images of an icon resource as pixbufs.
#include "GtkBackend.h"

#include "Tovra/Logger.h"

#include <cstdint>
#include <cstring>

namespace Tovra::UI {

namespace {

constexpr std::size_t DIRECTORY_SIZE = 6;
constexpr std::size_t ENTRY_SIZE = 16;

std::uint32_t read16(const std::string& d, std::size_t at)
{
    return static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1]) << 8;
}

std::uint32_t read32(const std::string& d, std::size_t at)
{
    return read16(d, at) | read16(d, at + 2) << 16;
}

GdkPixbuf* decode(const std::string& ico)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", nullptr);
    if (!loader) return nullptr;
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(ico.data()), ico.size(), &error) &&
              gdk_pixbuf_loader_close(loader, &error);
    GdkPixbuf* image = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (image) g_object_ref(image);
    if (error) g_error_free(error);
    if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return image;
}

// The loader of an .ico file picks one image of the file, the largest; the window manager wants
// every size so that the title bar and the task switcher each get a sharp one. Each image is
// therefore cut out as an .ico file of its own. Entries that point outside the data are skipped.
GList* eachImage(const std::string& data)
{
    if (data.size() < DIRECTORY_SIZE || read16(data, 0) != 0 || read16(data, 2) != 1) return nullptr;
    const std::size_t count = read16(data, 4);
    if (data.size() < DIRECTORY_SIZE + count * ENTRY_SIZE) return nullptr;
    GList* images = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = DIRECTORY_SIZE + i * ENTRY_SIZE;
        const std::size_t size = read32(data, entry + 8), offset = read32(data, entry + 12);
        if (offset > data.size() || size > data.size() - offset) continue;
        std::string one = data.substr(0, 4) + std::string("\1\0", 2) + data.substr(entry, 12);
        one += std::string("\x16\0\0\0", 4); // the image now follows the single entry
        one += data.substr(offset, size);
        if (GdkPixbuf* image = decode(one)) images = g_list_append(images, image);
    }
    return images;
}

} // namespace

GList* loadIconImages(int iconId)
{
    const std::string* data = findIcon(iconId);
    if (!data) return nullptr;
    GList* images = eachImage(*data);
    if (!images) {
        if (GdkPixbuf* image = decode(*data)) images = g_list_append(images, image);
    }
    if (!images) Logger::get("UI").warning("The icon " + std::to_string(iconId) + " cannot be read");
    return images;
}

} // namespace Tovra::UI
