# Sourced by the other scripts: installs Debian packages that are missing, and nothing else.
# Needs root (apt-get); does not prompt.

# What building the plug-in and the standalone application needs. juce-modules-source pulls in
# most of the X11, GTK, ALSA and font headers that JUCE's modules include; the rest are named.
DRISK_BUILD_PACKAGES=(
    juce-modules-source cmake make g++ pkg-config
    libflac-dev libvorbis-dev libogg-dev libsndfile1-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libgl-dev libgtk-3-dev libwebkit2gtk-4.0-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
)

# What the tests and benchmarks need on top (python3 runs the chord dictionary's generator), and
# small installed fonts for names in scripts that the embedded typefaces lack: Chinese, Japanese
# and Korean, Thai, Devanagari.
DRISK_TEST_PACKAGES=(libgtest-dev libbenchmark-dev xvfb xauth python3
                     fonts-wqy-microhei fonts-tlwg-loma fonts-lohit-deva)

drisk_ensure_packages()
{
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done

    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi

    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}. Run this script as root (or with sudo)." >&2
        return 1
    fi

    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
}
