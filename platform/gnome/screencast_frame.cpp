#include "platform/gnome/screencast_frame.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gnome/gnome_bus.h"

namespace platform::gnome_desktop {
namespace {

constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr const char* kCastSession = "org.gnome.Mutter.ScreenCast.Session";
constexpr int kCallTimeoutMs = 5000;
constexpr auto kFrameTimeout = std::chrono::seconds(10);

CaptureErrorInfo castError(int code, const std::string& why) {
  return {"kestle.gnome.screencast", code, why};
}

int onStreamAdded(sd_bus_message* m, void* data, sd_bus_error*) {
  sd_bus_message_read(m, "u", static_cast<uint32_t*>(data));
  return 0;
}

// The session, stopped when it goes.
struct CastSession {
  std::string path;
  ~CastSession() {
    if (!path.empty())
      callMethod(kScreenCast, path.c_str(), kCastSession, "Stop", nullptr, kCallTimeoutMs);
  }
};

// The PipeWire node of a stream recording `area`; 0 with the reason in `error`.
uint32_t startRecording(const CGRect& area, CastSession* session, CaptureErrorInfo* error) {
  Reply created = callMethod(
      kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession",
      [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 0); }, kCallTimeoutMs);
  const char* path = nullptr;
  if (!created || sd_bus_message_read(created.message.get(), "o", &path) < 0) {
    *error = castError(1, "mutter's screen cast service did not make a session: " + created.error);
    return 0;
  }
  session->path = path;
  Reply recorded = callMethod(
      kScreenCast, session->path.c_str(), kCastSession, "RecordArea",
      [&](sd_bus_message* m) {
        return sd_bus_message_append(
            m, "iiiia{sv}", static_cast<int32_t>(area.origin.x),
            static_cast<int32_t>(area.origin.y), static_cast<int32_t>(area.size.width),
            static_cast<int32_t>(area.size.height), 1, "cursor-mode", "u", 0u);
      },
      kCallTimeoutMs);
  const char* stream = nullptr;
  if (!recorded || sd_bus_message_read(recorded.message.get(), "o", &stream) < 0) {
    *error = castError(2, "mutter did not record the area: " + recorded.error);
    return 0;
  }
  uint32_t node = 0;
  sd_bus* bus = sessionBus();
  sd_bus_slot* raw = nullptr;
  if (sd_bus_match_signal(bus, &raw, kScreenCast, stream, "org.gnome.Mutter.ScreenCast.Stream",
                          "PipeWireStreamAdded", onStreamAdded, &node) < 0) {
    *error = castError(2, "cannot listen to the screen cast stream");
    return 0;
  }
  OwnedSlot slot(raw);
  Reply started = callMethod(kScreenCast, session->path.c_str(), kCastSession, "Start", nullptr,
                             kCallTimeoutMs);
  if (!started) {
    *error = castError(3, "the screen cast did not start: " + started.error);
    return 0;
  }
  const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(kFrameTimeout);
  serveSessionBus([&node] { return node != 0; }, static_cast<int>(waitMs.count()));
  if (!node) *error = castError(4, "mutter gave the screen cast no PipeWire stream");
  return node;
}

// The stream's side of the frame being taken.
struct Taking {
  pw_main_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  spa_video_info_raw format{};
  CGImageRef image;
  std::string failure;
};

void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
  auto* taking = static_cast<Taking*>(data);
  if (!param || id != SPA_PARAM_Format) return;
  uint32_t mediaType = 0, mediaSubtype = 0;
  if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
      mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
    return;
  spa_format_video_raw_parse(param, &taking->format);
}

// Rows of 32-bit pixels to RGBA, opaque.
void toRgba(const uint8_t* src, int32_t stride, const spa_video_info_raw& format, CGImage* image) {
  const bool blueFirst =
      format.format == SPA_VIDEO_FORMAT_BGRx || format.format == SPA_VIDEO_FORMAT_BGRA;
  for (int64_t y = 0; y < image->height; ++y) {
    const uint8_t* row = src + static_cast<size_t>(y) * static_cast<size_t>(stride);
    uint8_t* out = image->rgba.data() + static_cast<size_t>(y * image->width * 4);
    for (int64_t x = 0; x < image->width; ++x, row += 4, out += 4) {
      out[0] = blueFirst ? row[2] : row[0];
      out[1] = row[1];
      out[2] = blueFirst ? row[0] : row[2];
      out[3] = 0xFF;
    }
  }
}

void onProcess(void* data) {
  auto* taking = static_cast<Taking*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(taking->stream);
  if (!buffer) return;
  const spa_buffer* b = buffer->buffer;
  const spa_data& d = b->datas[0];
  const uint32_t width = taking->format.size.width, height = taking->format.size.height;
  if (!taking->image && d.data && d.chunk && d.chunk->size > 0 && width > 0 && height > 0) {
    const int32_t stride = d.chunk->stride ? d.chunk->stride : static_cast<int32_t>(width * 4);
    if (static_cast<uint64_t>(d.chunk->offset) + uint64_t{height} * static_cast<uint32_t>(stride) >
        d.maxsize) {
      taking->failure = "the screen cast's frame is smaller than its size says";
    } else {
      auto image = std::make_shared<CGImage>();
      image->width = width;
      image->height = height;
      image->rgba.resize(size_t{width} * height * 4);
      toRgba(static_cast<const uint8_t*>(d.data) + d.chunk->offset, stride, taking->format,
             image.get());
      taking->image = image;
    }
    pw_main_loop_quit(taking->loop);
  }
  pw_stream_queue_buffer(taking->stream, buffer);
}

void onStateChanged(void* data, enum pw_stream_state, enum pw_stream_state state,
                    const char* error) {
  auto* taking = static_cast<Taking*>(data);
  if (state == PW_STREAM_STATE_ERROR) {
    taking->failure = std::string("the screen cast stream failed: ") + (error ? error : "");
    pw_main_loop_quit(taking->loop);
  }
}

const pw_stream_events kStreamEvents = {
    .version = PW_VERSION_STREAM_EVENTS,
    .destroy = nullptr,
    .state_changed = onStateChanged,
    .control_info = nullptr,
    .io_changed = nullptr,
    .param_changed = onParamChanged,
    .add_buffer = nullptr,
    .remove_buffer = nullptr,
    .process = onProcess,
    .drained = nullptr,
    .command = nullptr,
    .trigger_done = nullptr,
};

// Takes the first frame of PipeWire node `node`.
CGImageRef takeFrame(uint32_t node, CaptureErrorInfo* error) {
  pw_init(nullptr, nullptr);
  Taking taking;
  taking.loop = pw_main_loop_new(nullptr);
  pw_context* context =
      taking.loop ? pw_context_new(pw_main_loop_get_loop(taking.loop), nullptr, 0) : nullptr;
  pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
  if (core) {
    taking.stream =
        pw_stream_new(core, "kestle-capture",
                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                        "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  }
  if (!taking.stream) {
    taking.failure = "PipeWire cannot be reached";
  } else {
    spa_hook listener{};
    pw_stream_add_listener(taking.stream, &listener, &kStreamEvents, &taking);
    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    spa_rectangle size = SPA_RECTANGLE(1920, 1080), smallest = SPA_RECTANGLE(1, 1),
                  largest = SPA_RECTANGLE(32768, 32768);
    spa_fraction rate = SPA_FRACTION(60, 1), slowest = SPA_FRACTION(0, 1),
                 fastest = SPA_FRACTION(1000, 1);
    const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)))};
    auto flags =
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
    if (pw_stream_connect(taking.stream, PW_DIRECTION_INPUT, node, flags, params, 1) < 0) {
      taking.failure = "cannot connect to the screen cast stream";
    } else {
      // The frame, or the time-out.
      spa_source* timer = pw_loop_add_timer(
          pw_main_loop_get_loop(taking.loop),
          [](void* data, uint64_t) { pw_main_loop_quit(static_cast<Taking*>(data)->loop); },
          &taking);
      timespec due{std::chrono::duration_cast<std::chrono::seconds>(kFrameTimeout).count(), 0};
      pw_loop_update_timer(pw_main_loop_get_loop(taking.loop), timer, &due, nullptr, false);
      pw_main_loop_run(taking.loop);
      pw_loop_destroy_source(pw_main_loop_get_loop(taking.loop), timer);
      if (!taking.image && taking.failure.empty())
        taking.failure = "the screen cast sent no frame in time";
    }
    spa_hook_remove(&listener);
    pw_stream_destroy(taking.stream);
  }
  if (core) pw_core_disconnect(core);
  if (context) pw_context_destroy(context);
  if (taking.loop) pw_main_loop_destroy(taking.loop);
  pw_deinit();
  if (!taking.image) *error = castError(5, taking.failure);
  return taking.image;
}

}  // namespace

bool screenCastOffered() {
  static const bool offered = hasOwner(kScreenCast);
  return offered;
}

CGImageRef screenCastFrame(const CGRect& area, CaptureErrorInfo* error) {
  CastSession session;
  uint32_t node = startRecording(area, &session, error);
  if (!node) return nullptr;
  return takeFrame(node, error);
}

}  // namespace platform::gnome_desktop
