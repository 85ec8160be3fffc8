// The device driver registered with the engine linked into the program
// (tests and tools that link the engine's static library).
#include "qor_audio_device.h"

void audiodevice_register(void)
{
    const t_audiodevice_engine engine{dsp_setdevicedriver, dsp_device_process, dsp_setdriver, dsp_stop};
    audiodevice_register_engine(&engine);
}
