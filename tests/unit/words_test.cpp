// The words of the scenario files and the control channel: a word quoted by
// QuoteWord reads back as it was, and a registry value written as TYPE DATA
// reads back to its type and exact bytes, in the plainest form that holds it.
#include "words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using native::RegistryData;

// The words of one line, or the reason it cannot be read.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> words;
    std::string error;
    if (!native::SplitWords(line, &words, &error)) return {"unreadable: " + error};
    return words;
}

TEST(WordsTest, AQuotedWordReadsBackAsItWas) {
    const std::string words[] = {"plain",       "two words", "",          "\"quoted\"", "back\\slash\\",
                                 "line\nbreak", "#comment",  "tab\there", "say \"hi\"", "C:\\new"};
    for (const std::string& word : words)
        EXPECT_EQ(Split("step " + native::QuoteWord(word) + " next"), (std::vector<std::string>{"step", word, "next"}))
            << native::QuoteWord(word);
}

TEST(WordsTest, AWordIsQuotedOnlyWhereItMustBe) {
    const struct {
        const char* word;
        const char* written;
    } cases[] = {
        {"IDC_NEXT", "IDC_NEXT"},
        {"%WINDIR%\\SYSTEM32\\DRIVERS\\", "%WINDIR%\\SYSTEM32\\DRIVERS\\"},
        {"Common Programs", "\"Common Programs\""},
        {"C:\\new folder\\", "\"C:\\\\new folder\\\\\""},
        {"", "\"\""},
        {"#1", "\"#1\""},
        {"a#1", "a#1"},
        {"say\"hi\"", "\"say\\\"hi\\\"\""},
        {"line\nbreak", "\"line\\nbreak\""},
    };
    for (const auto& c : cases) EXPECT_EQ(native::QuoteWord(c.word), c.written) << c.word;
}

TEST(WordsTest, AValueIsWrittenInThePlainestFormThatHoldsIt) {
    const struct {
        RegistryData value;
        const char* text;
    } cases[] = {
        {{4, std::string("\x01\x00\x00\x00", 4)}, "dword 1"},
        {{4, std::string("\xff\xff\xff\xff", 4)}, "dword 4294967295"},
        {{4, std::string("\x01\x00\x00", 3)}, "hex(4) 1,0,0"},
        {{3, std::string("\x01\x00\x00\x00", 4)}, "hex(3) 1,0,0,0"},
        {{1, std::string("PointPort\0", 10)}, "sz PointPort"},
        {{1, std::string("Pointer Port\0", 13)}, "sz \"Pointer Port\""},
        {{1, std::string("\0", 1)}, "sz \"\""},
        {{1, "C:\\PROGS"}, "hex(1) 43,3a,5c,50,52,4f,47,53"},
        {{1, std::string("a\0b\0", 4)}, "hex(1) 61,0,62,0"},
        {{1, std::string("caf\xe9\0", 5)}, "hex(1) 63,61,66,e9,0"},
        {{1, std::string("two\nlines\0", 10)}, "hex(1) 74,77,6f,a,6c,69,6e,65,73,0"},
        {{2, std::string("%WINDIR%\0", 9)}, "hex(2) 25,57,49,4e,44,49,52,25,0"},
        {{0, ""}, "hex(0) \"\""},
        {{0x1234, "\x7f"}, "hex(4660) 7f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(native::ValueText(c.value), c.text);
        const std::vector<std::string> words = Split(native::ValueText(c.value));
        ASSERT_EQ(words.size(), 2u) << c.text;
        RegistryData back;
        std::string error;
        EXPECT_TRUE(native::ReadValueWords(words[0], words[1], &back, &error)) << c.text << ": " << error;
        EXPECT_EQ(back.type, c.value.type) << c.text;
        EXPECT_EQ(back.bytes, c.value.bytes) << c.text;
    }
}

TEST(WordsTest, ValueWordsReadAsTheScenariosWriteThem) {
    const struct {
        const char* type;
        const char* data;
        RegistryData value;
    } cases[] = {
        {"dword", "0x10", {4, std::string("\x10\0\0\0", 4)}},
        {"sz", "caf\xe9", {1, std::string("caf\xe9\0", 5)}},
        {"hex(0x2)", "41,0A", {2, std::string("A\n", 2)}},
        {"hex(7)", "", {7, ""}},
    };
    for (const auto& c : cases) {
        RegistryData value;
        std::string error;
        EXPECT_TRUE(native::ReadValueWords(c.type, c.data, &value, &error)) << c.type << " " << c.data << ": " << error;
        EXPECT_EQ(value.type, c.value.type) << c.type << " " << c.data;
        EXPECT_EQ(value.bytes, c.value.bytes) << c.type << " " << c.data;
    }
}

TEST(WordsTest, WordsThatAreNoValueAreRefusedWithTheReason) {
    const struct {
        const char* type;
        const char* data;
        const char* error;
    } cases[] = {
        {"dword", "4294967296", "not a dword: 4294967296"},
        {"dword", "-1", "not a dword: -1"},
        {"dword", "one", "not a dword: one"},
        {"hex(1)", "41,,42", "not a byte: "},
        {"hex(1)", "41,", "not a byte: "},
        {"hex(1)", "141", "not a byte: 141"},
        {"hex(1)", "0x41", "not a byte: 0x41"},
        {"hex(1)", "4g", "not a byte: 4g"},
        {"hex(x)", "41", "not a type: x"},
        {"hex(-1)", "41", "not a type: -1"},
        {"hex()", "41", "a value is dword N, sz \"TEXT\" or hex(T) BYTES, not hex()"},
        {"multi-sz", "a", "a value is dword N, sz \"TEXT\" or hex(T) BYTES, not multi-sz"},
    };
    for (const auto& c : cases) {
        RegistryData value;
        std::string error;
        EXPECT_FALSE(native::ReadValueWords(c.type, c.data, &value, &error)) << c.type << " " << c.data;
        EXPECT_EQ(error, c.error) << c.type << " " << c.data;
    }
}

}  // namespace
