// orvel3d-shader-trial: the worker that builds each game shader module once before the renderer does (see
// vk_shader_trial.h). The renderer starts it with the socket as standard input and the device and colour format
// as its arguments, and its own process id last.
#include "vk_shader_trial.h"

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    return Orvel3D::RunShaderTrialWorker(0, argv[1], argv[2], argv[3]);
}
