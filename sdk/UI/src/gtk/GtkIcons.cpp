// Linux only (GTK back end): the images of an icon resource as pixbufs.
#include "GtkBackend.h"
#include "IcoFile.h"

#include "Tovra/Logger.h"

namespace Tovra::UI {

namespace {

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
// therefore cut out as an .ico file of its own.
GList* eachImage(const std::string& data)
{
    GList* images = nullptr;
    for (const IcoImage& image : icoImages(data)) {
        std::string one = data.substr(0, 4) + std::string("\1\0", 2) + image.entry;
        one += std::string("\x16\0\0\0", 4); // the image now follows the single entry
        one += data.substr(image.offset, image.size);
        if (GdkPixbuf* pixbuf = decode(one)) images = g_list_append(images, pixbuf);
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
