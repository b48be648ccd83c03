/*
 * Hands text to SDL's clipboard; a failed call is logged and otherwise ignored.
 */
#include "platform/clipboard_sdl.h"

#include <SDL.h>

#include "platform/log.h"

namespace engine {

void SdlClipboard::setText(const std::string& text) {
    if (SDL_SetClipboardText(text.c_str()) != 0)
        logWarn(std::string("clipboard: ") + SDL_GetError());
}

}  // namespace engine
