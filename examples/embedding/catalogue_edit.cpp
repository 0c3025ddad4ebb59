// Loads a catalogue with DTD validation, marks every used book down by a tenth with an XPath
// selection, adds a book, saves the result and loads it again to check it is still valid.
// usage: catalogue_edit IN.xml OUT.xml
#include <cstdio>
#include <iostream>
#include <string>

#include "xmlservice/document.h"

namespace {

int fail(const char* what, const xmlservice::Document& document) {
    const xmlservice::ParseError error = document.parseError();
    std::cerr << what << ": " << error.reason << " (line " << error.line << ")\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: catalogue_edit IN.xml OUT.xml\n";
        return 2;
    }
    try {
        xmlservice::Document document = xmlservice::Document::create();
        document.setAsync(false);           // load returns when the document is complete
        document.setValidateOnParse(true);  // the DTD is checked while it loads
        if (!document.load(argv[1])) return fail("cannot load", document);

        document.setProperty("SelectionLanguage", "XPath");
        xmlservice::NodeList used = document.selectNodes("/catalogue/book[@status='used']/price");
        for (long i = 0; i < used.length(); ++i) {
            xmlservice::Node price = used.item(i);
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", std::stod(price.text()) * 0.9);
            price.setText(text);
        }

        xmlservice::Node book = document.createElement("book");
        book.setAttribute("id", "b3");
        xmlservice::Node title = document.createElement("title");
        title.appendChild(document.createTextNode("Selections in Practice"));
        xmlservice::Node price = document.createElement("price");
        price.appendChild(document.createTextNode("15.00"));
        book.appendChild(title);
        book.appendChild(price);
        document.documentElement().appendChild(book);

        document.save(argv[2]);

        xmlservice::Document check = xmlservice::Document::create();
        check.setAsync(false);
        if (!check.load(argv[2])) return fail("the saved document is not valid", check);
        std::cout << "books: " << check.selectNodes("//book").length() << "\n"
                  << "used book price: " << check.selectSingleNode("//book[@id='b2']/price").text() << "\n";
        return 0;
    } catch (const xmlservice::Error& error) {
        std::cerr << "error " << error.number << ": " << error.description << "\n";
        return 1;
    }
}
