// The table of commands and the usage texts made from it.
#include "cli/commands.h"

#include <sstream>

namespace cli {

// The option of the commands that decode or compress many pictures.
#define THREADS_HELP                                                             \
  "  --threads N   pictures decoded and compressed by N threads (default: the\n" \
  "                environment's SELVANE_THREADS, else one per core); the\n"     \
  "                files written do not depend on N\n"

const std::vector<Command>& Commands() {
  // The table is a function-local static, built once on first use. Its order is the order in which
  // ToolUsage lists the commands. Each entry gives, in the field order of Command: name, summary,
  // the options taking a value, the flags, the handler, the synopsis and the help text.
  // THREADS_HELP joins onto the text by string-literal concatenation.
  static const std::vector<Command> commands = {
      {"info",
       "show the kind, the image count and the header facts",
       {"--password"},
       {"--json"},
       CmdInfo,
       "info LIB [--password P] [--json]",
       "Shows the kind, the image count and the header facts of a library.\n"},
      {"list",
       "list the images: size, drawing offset, picture kind",
       {"--password", "--start", "--end", "--threads"},
       {"--json"},
       CmdList,
       "list LIB [--password P] [--json] [--start N] [--end M] [--threads N]",
       "One line per image: index, index entry, width, height, px, py, picture kind.\n"
       "A package's image-info records are read in runs and deciphered by the threads.\n"
       "  --threads N   the threads that decipher (default: the environment's\n"
       "                SELVANE_THREADS, else one per core)\n"},
      {"export",
       "write images as BMP or PNG files with their placement files",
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
       "pack images into one PNG atlas with a JSON description",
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
       "write a run of images as an animated GIF or WebP",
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
       "add, insert or replace images from a folder or a sprite sheet",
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
       "create an empty library",
       {"--password"},
       {"--force"},
       CmdNew,
       "new LIB [--password P] [--force]",
       "Creates an empty library of the kind the extension names (.wzl, .Data,\n"
       ".pak); packages may take a password. An existing file is replaced only\n"
       "with --force.\n"},
      {"delete",
       "remove images, blank them or mark them for download",
       {"--password", "--how"},
       {},
       CmdDelete,
       "delete LIB START END [--how remove|blank|mini] [--password P]",
       "remove (default) takes the images out; blank makes them empty images;\n"
       "mini marks them as empty images to be downloaded on demand.\n"
       "START below 0 counts from 0, END past the last image stops at the last;\n"
       "a START past the last image or past END is refused.\n"},
      {"offset",
       "set or shift drawing offsets",
       {"--password", "--set", "--add"},
       {},
       CmdOffset,
       "offset LIB START END (--set X,Y | --add DX,DY) [--password P]",
       "Sets the drawing offsets of images START..END, or adds to them.\n"},
      {"fit",
       "trim the empty margins of images (.Data packages)",
       {"--password", "--index"},
       {},
       CmdFit,
       "fit LIB [--index N] [--password P]",
       "Trims the empty margins of one image, or of every image (.Data packages).\n"},
      {"passwd",
       "set, change or remove the password of a package",
       {"--password", "--new"},
       {},
       CmdPasswd,
       "passwd LIB --new NEW [--password OLD]",
       "Sets, changes or (with an empty NEW) removes the password of a package.\n"
       "A package password holds at most 16 bytes (code page 936).\n"},
      {"verify",
       "decode every image and list the damaged ones",
       {"--password", "--threads"},
       {},
       CmdVerify,
       "verify LIB [--password P] [--threads N]",
       "Decodes every image and lists the ones that fail (exit code 4).\n" THREADS_HELP},
      {"convert",
       "copy a library into a new one of another kind",
       {"--password", "--new-password", "--threads"},
       {"--force"},
       CmdConvert,
       "convert SRC DST [--password P] [--new-password Q] [--force] [--threads N]",
       "Copies every image of SRC (any kind) into a new library DST of the kind\n"
       "its extension names, keeping order, offsets, kinds and empty images.\n" THREADS_HELP},
  };
  // A reference to the static is returned, so the Command pointers that FindCommand hands out stay
  // valid for the life of the program.
  return commands;
}

const Command* FindCommand(const std::string& name) {
  // This is a linear, case-sensitive search for an exact match, and the first entry with the name
  // wins.
  for (const Command& c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

// Laid out so that help2man makes the manual page from it: "Usage:" and
// "or:" lines, a paragraph, indented "name  text" lists under headings ending
// in a colon, and "*Title*" starting a section of its own.
std::string ToolUsage(bool withCommands) {
  // This head is shared by --help and --help-all. The command list and the fixed sections follow
  // it.
  std::string s =
      "Usage: selvane-cli COMMAND ARGS...\n"
      "  or:  selvane-cli COMMAND --help\n"
      "  or:  selvane-cli --help | --help-all | --version\n"
      "Reads and edits the image libraries of a role-playing game client: palette\n"
      "libraries (.wil/.wis with their .wix index, read only), compressed libraries\n"
      "(.wzl with their .wzx index), Data packages (.Data) and new packages (.pak).\n"
      "A library is named by its data file; its kind follows from the extension.\n"
      "\nCommands:\n";
  for (const Command& c : Commands()) {
    // Two spaces plus the name are padded with spaces to 12 characters, so the summaries line up.
    // For example, "convert" gives "  convert" and three more spaces. Because resize also
    // truncates, a name longer than 10 characters would be cut.
    std::string name = std::string("  ") + c.name;
    name.resize(12, ' ');
    s += name + c.summary + "\n";
  }
  s += "\nExit status:\n"
       "  0   done\n"
       "  1   usage error\n"
       "  2   failure\n"
       "  3   password missing or wrong\n"
       "  4   damaged images found\n"
       "\nOptions:\n"
       "  --password P    the password of a protected package (for new: the one to\n"
       "                  give it)\n"
       "  -h, --help      this help; after a command, the help of that command\n"
       "  --help-all      this help followed by the help of every command\n"
       "  --threads N     pictures decoded and compressed by N threads (import,\n"
       "                  export, verify, convert)\n"
       "  -v, --version   the version\n"
       "\nEnvironment:\n"
       "  SELVANE_THREADS=N   the threads of import, export, verify, convert and list\n"
       "                      (default: one per core); --threads N overrides it\n";
  // Plain --help stops here with a pointer to the per-command help. --help-all goes on to print
  // every command in full.
  if (!withCommands) return s + "\nselvane-cli COMMAND --help shows the help of one command.\n";
  s += "\n*Commands*\n";
  for (const Command& c : Commands()) {
    // The synopsis on one line, the text indented below it.
    std::string synopsis;
    // Each newline in the synopsis becomes one space, and the indentation after it is skipped. For
    // example, "export LIB DIR ... [--skip-empty]\n                  [--password P]" becomes one
    // line ending "[--skip-empty] [--password P]".
    for (const char* p = c.synopsis; *p; ++p) {
      if (*p != '\n') {
        synopsis += *p;
        continue;
      }
      while (p[1] == ' ') ++p;
      synopsis += ' ';
    }
    s += "\nselvane-cli " + synopsis + "\n";
    // getline drops each newline, and it is added back after the two-space indent. A text ending
    // in a newline yields no extra empty line.
    std::istringstream text(c.text);
    for (std::string line; std::getline(text, line);) s += "  " + line + "\n";
  }
  return s;
}

std::string CommandUsage(const Command& c) {
  // Unlike in ToolUsage, the synopsis keeps its line breaks and continuation indent here.
  return std::string("Usage: selvane-cli ") + c.synopsis + "\n\n" + c.text;
}

}  // namespace cli
