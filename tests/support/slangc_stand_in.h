// Stand-ins for the shader compiler "slangc": installs one of the scripts of tests/fixtures/slangc under the name
// slangc in a folder, puts that folder first on PATH with VULKAN_SDK unset, and restores both afterwards.
// The scripts: glslang.sh (a real SPIR-V module from GLSL), recording.sh (the smallest module, and its arguments),
// failing.sh, garbage.sh, silent.sh, truncated.sh, crashing.sh, hanging.sh, broken.sh (see each script's first
// lines).
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace TestSupport
{

class SlangcOnPath
{
public:
    // Installs the fixture `script` as `folder`/slangc (creating `folder`; nothing is installed for an empty
    // `script`) and puts `folder` first on PATH.
    SlangcOnPath(const std::string& folder, const std::string& script)
    {
        if (const char* path = std::getenv("PATH"))
            savedPath = path;
        if (const char* sdk = std::getenv("VULKAN_SDK"))
            savedSdk = sdk;
        if (!script.empty())
            install(folder, script);
        ::setenv("PATH", (folder + ":" + savedPath.value_or("")).c_str(), 1);
        ::unsetenv("VULKAN_SDK");
    }
    SlangcOnPath(const SlangcOnPath&) = delete;
    SlangcOnPath& operator=(const SlangcOnPath&) = delete;
    ~SlangcOnPath()
    {
        if (savedPath)
            ::setenv("PATH", savedPath->c_str(), 1);
        else
            ::unsetenv("PATH");
        if (savedSdk)
            ::setenv("VULKAN_SDK", savedSdk->c_str(), 1);
    }

    // Copies the fixture `script` to `folder`/slangc, executable, replacing what was there.
    static void install(const std::string& folder, const std::string& script)
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string target = folder + "/slangc";
        std::filesystem::copy_file(std::string(ORVEL_FIXTURES_DIR) + "/slangc/" + script, target,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        ::chmod(target.c_str(), 0755);
    }

private:
    std::optional<std::string> savedPath;
    std::optional<std::string> savedSdk;
};

// A GLSL vertex and fragment stage in the form glslang.sh reads, drawing the mesh in the flat colour
// (`red`, `green`, `blue`, 1) and meeting the renderer's shader interface.
inline std::string FlatColourShaderSource(float red, float green, float blue)
{
    const std::string colour = std::to_string(red) + ", " + std::to_string(green) + ", " + std::to_string(blue);
    return "#version 450\n"
           "layout(set = 0, binding = 0) uniform Camera { mat4 view; mat4 projection; } camera;\n"
           "layout(push_constant) uniform Push { mat4 model; vec4 baseColor; vec4 params; } push;\n"
           "layout(location = 0) in vec3 inPosition;\n"
           "layout(location = 1) in vec4 inColor;\n"
           "layout(location = 2) in vec2 inUv;\n"
           "void main()\n"
           "{\n"
           "    gl_Position = camera.projection * camera.view * push.model * vec4(inPosition, 1.0);\n"
           "    gl_PointSize = 1.0;\n"
           "}\n"
           "//--- fragment\n"
           "#version 450\n"
           "layout(location = 0) out vec4 outColor;\n"
           "void main() { outColor = vec4(" +
           colour + ", 1.0); }\n";
}

} // namespace TestSupport
