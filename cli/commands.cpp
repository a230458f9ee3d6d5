// The table of commands and the usage texts made from it.
#include "cli/commands.h"

namespace cli {

// The option of the commands that decode or compress many pictures.
#define THREADS_HELP                                                             \
  "  --threads N   pictures decoded and compressed by N threads (default: the\n" \
  "                environment's SELVANE_THREADS, else one per core); the\n"     \
  "                files written do not depend on N\n"

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"info",
       {"--password"},
       {"--json"},
       CmdInfo,
       "info LIB [--password P] [--json]",
       "Shows the kind, the image count and the header facts of a library.\n"},
      {"list",
       {"--password", "--start", "--end"},
       {"--json"},
       CmdList,
       "list LIB [--password P] [--json] [--start N] [--end M]",
       "One line per image: index, index entry, width, height, px, py, picture kind.\n"},
      {"export",
       {"--password", "--start", "--end", "--format", "--threads"},
       {"--skip-empty"},
       CmdExport,
       "export LIB DIR [--start N] [--end M] [--format bmp|png] [--skip-empty]\n"
       "                  [--password P] [--threads N]",
       "Writes images START..END (default: all) into DIR/<library name>/ as\n"
       "NNNNN.BMP or NNNNN.PNG, each with its placement file in Placements/.\n"
       "Empty images become 0-byte .BMP files unless --skip-empty is given.\n"
       "  --format png   every picture as NNNNN.png with transparency: the black\n"
       "                 pixels of a bitmap transparent, a PNG picture's own alpha\n" THREADS_HELP},
      {"sheet",
       {"--password", "--start", "--end", "--max-width", "--padding"},
       {},
       CmdSheet,
       "sheet LIB OUT.png [--start N] [--end M] [--max-width W] [--padding P]\n"
       "                  [--password P]",
       "Packs images START..END (default: all) into one PNG atlas, each picture\n"
       "trimmed to its visible pixels (a bitmap's black is transparent), and\n"
       "writes OUT.json beside it in TexturePacker's \"JSON hash\" layout, with\n"
       "each image's drawing offset under \"offset\". import reads it back.\n"
       "  --max-width W   widest row of the atlas (default 2048)\n"
       "  --padding P     pixels around and between the frames (default 2)\n"},
      {"anim",
       {"--password", "--start", "--frames", "--delay", "--scale"},
       {"--once"},
       CmdAnim,
       "anim LIB OUT.gif|OUT.webp --start N --frames K [--delay MS] [--scale S]\n"
       "                  [--once] [--password P]",
       "Writes images N..N+K-1 as an animated GIF or WebP (by the extension):\n"
       "each frame placed by its drawing offset on one canvas, transparency kept.\n"
       "  --delay MS   time of one frame in milliseconds (default 100)\n"
       "  --scale S    zoom factor of the canvas (default 1)\n"
       "  --once       play the frames once instead of looping\n"},
      {"import",
       {"--password", "--content", "--mode", "--start", "--end", "--offset", "--every", "--empties",
        "--threads"},
       {"--empty-1x1"},
       CmdImport,
       "import LIB DIR|SHEET.json [--content picture+offset|picture|offset|empty]\n"
       "                  [--mode add|insert|replace] [--start N] [--end M]\n"
       "                  [--offset X,Y] [--empty-1x1] [--every N --empties M]\n"
       "                  [--password P] [--threads N]",
       "Imports the .bmp and .png files of DIR in the order of their numbers.\n"
       "  --content   picture+offset (default): pictures with the offsets of their\n"
       "              placement files; picture: pictures only; offset: empty images\n"
       "              with the placement offsets; empty: empty images START..END\n"
       "              (DIR may then be left out)\n"
       "  --mode      add (default) at the end; insert or replace from START\n"
       "  --start, --end   default 0 and the last image\n"
       "  --offset X,Y     one offset for every image instead of placement files\n"
       "  --empty-1x1      1x1 pictures are imported as empty images\n"
       "  --every N --empties M   in add mode, M empty images after every N pictures\n"
       "Given a .json sprite sheet (see sheet), appends its images in order with\n"
       "their offsets; the other options do not apply.\n" THREADS_HELP},
      {"new",
       {"--password"},
       {"--force"},
       CmdNew,
       "new LIB [--password P] [--force]",
       "Creates an empty library of the kind the extension names (.wzl, .Data,\n"
       ".pak); packages may take a password. An existing file is replaced only\n"
       "with --force.\n"},
      {"delete",
       {"--password", "--how"},
       {},
       CmdDelete,
       "delete LIB START END [--how remove|blank|mini] [--password P]",
       "remove (default) takes the images out; blank makes them empty images;\n"
       "mini marks them as empty images to be downloaded on demand.\n"
       "START below 0 counts from 0, END past the last image stops at the last;\n"
       "a START past the last image or past END is refused.\n"},
      {"offset",
       {"--password", "--set", "--add"},
       {},
       CmdOffset,
       "offset LIB START END (--set X,Y | --add DX,DY) [--password P]",
       "Sets the drawing offsets of images START..END, or adds to them.\n"},
      {"fit",
       {"--password", "--index"},
       {},
       CmdFit,
       "fit LIB [--index N] [--password P]",
       "Trims the empty margins of one image, or of every image (.Data packages).\n"},
      {"passwd",
       {"--password", "--new"},
       {},
       CmdPasswd,
       "passwd LIB --new NEW [--password OLD]",
       "Sets, changes or (with an empty NEW) removes the password of a package.\n"
       "A package password holds at most 16 bytes (code page 936).\n"},
      {"verify",
       {"--password", "--threads"},
       {},
       CmdVerify,
       "verify LIB [--password P] [--threads N]",
       "Decodes every image and lists the ones that fail (exit code 4).\n" THREADS_HELP},
      {"convert",
       {"--password", "--new-password", "--threads"},
       {"--force"},
       CmdConvert,
       "convert SRC DST [--password P] [--new-password Q] [--force] [--threads N]",
       "Copies every image of SRC (any kind) into a new library DST of the kind\n"
       "its extension names, keeping order, offsets, kinds and empty images.\n" THREADS_HELP},
  };
  return commands;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

std::string ToolUsage() {
  std::string s =
      "Usage: selvane-cli COMMAND ARGS...\n"
      "Edits the image libraries of the game client (.wil/.wis read only, .wzl,\n"
      ".Data, .pak).\n\nCommands:\n";
  for (const Command& c : Commands()) s += std::string("  selvane-cli ") + c.synopsis + "\n";
  s += "\nselvane-cli COMMAND --help shows the help of one command.\n"
       "Exit codes: 0 done, 1 usage error, 2 failure, 3 password missing or wrong,\n"
       "4 damaged images found.\n"
       "Environment: SELVANE_THREADS=N sets the threads of import, export, verify\n"
       "and convert (default: one per core); --threads N overrides it.\n";
  return s;
}

std::string CommandUsage(const Command& c) {
  return std::string("Usage: selvane-cli ") + c.synopsis + "\n\n" + c.text;
}

}  // namespace cli
